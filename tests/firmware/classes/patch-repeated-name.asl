// A notebook whose query names occur more than once in the table: _Q11 is also called from
// BRTD (the name alone matches twice, its method's header once), _Q12 is defined under both
// EC devices with the same body (no rename can tell them apart), and XQ13, the name _Q13 would
// take, is already a method of its own.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "REPEATED", 1)
{
    Scope (\_SB)
    {
        Device (LCD0)
        {
            Name (_ADR, 0x0400)
        }
        Method (BRTD, 0, NotSerialized)
        {
            \_SB.EC0._Q11 ()
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x5C), VCMD, 8, VDAT, 8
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
            }
            Method (_Q11, 0, NotSerialized)
            {
                Notify (\_SB.LCD0, 0x87)
            }
            Method (_Q12, 0, NotSerialized)
            {
                Notify (\_SB.LCD0, 0x86)
            }
            Method (_Q13, 0, NotSerialized)
            {
                Notify (\_SB.LCD0, 0x86)
            }
            Method (XQ13, 0, NotSerialized)
            {
            }
        }
        Device (EC1)
        {
            Name (_HID, EisaId ("PNP0C09"))
            Name (_UID, One)
            Method (_Q12, 0, NotSerialized)
            {
                Notify (\_SB.LCD0, 0x86)
            }
        }
    }
}
