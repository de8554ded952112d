// A notebook whose start-up polls a firmware mailbox that nobody answers, in a loop that never
// pauses, as the Yoga Slim 7's _INI and _REG do, and whose SALS never leaves such a loop.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "SPINNING", 1)
{
    Scope (\_SB)
    {
        OperationRegion (MBXR, SystemMemory, 0xFE000000, 0x10)
        Field (MBXR, DWordAcc, NoLock, Preserve) { MBOX, 32 }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x10), MODE, 8,
                Offset (0x11), DONE, 8,
                Offset (0x5C), VCMD, 8, VDAT, 8
            }
            Method (_INI, 0, Serialized)
            {
                While (MBOX == Zero) {}
                DONE = 0x33
            }
            Device (VPC0)
            {
                Name (_HID, "VPC2004")
                Method (VPCR, 1, Serialized)
                {
                    If (Arg0 == One) { Return (VCMD) }
                    Return (VDAT)
                }
                Method (VPCW, 2, Serialized)
                {
                    If (Arg0 == One) { VCMD = Arg1 } Else { VDAT = Arg1 }
                    Return (Zero)
                }
                Method (GBMD, 0, Serialized) { Return (MODE) }
                Method (SALS, 1, Serialized)
                {
                    While (One) {}
                    Return (Zero)
                }
            }
        }
    }
}
