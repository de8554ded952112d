// A notebook whose AC adapter's _PSR reads its EC bit through a helper method, as
// "ECRD (RefOf (ACST))", rather than by naming the field plainly.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "PSRHELP", 1)
{
    Scope (\_SB)
    {
        Device (ADP0)
        {
            Name (_HID, "ACPI0003")
            Method (_PSR, 0, NotSerialized)
            {
                If (^^EC0.ECRD (RefOf (^^EC0.ACST)))
                {
                    Return (One)
                }
                Return (Zero)
            }
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x40), , 3, ACST, 1,
                Offset (0x5C), VCMD, 8, VDAT, 8
            }
            Method (ECRD, 1, Serialized)
            {
                Local0 = DerefOf (Arg0)
                Return (Local0)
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
            Method (_Q37, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x80)
            }
        }
    }
}
