// A notebook whose AML plays the VPC mailbox itself: VCMD and VDAT are names of its own, and
// VPCW raises VCMD as a busy flag while XCMD carries out the command on EC fields.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "AMLMBOX", 1)
{
    Scope (\_SB)
    {
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            Name (VCMD, Zero)
            Name (VDAT, Zero)
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x40), EVT0, 8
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
                    VCMD = One
                    If (Arg0 == One) { XCMD (Arg1) } Else { VDAT = Arg1 }
                    VCMD = Zero
                    Return (Zero)
                }
                Method (XCMD, 1, Serialized)
                {
                    If (Arg0 == 0x10)
                    {
                        VDAT = EVT0
                        EVT0 = Zero
                    }
                }
            }
        }
    }
}
