// A notebook whose queries' new names are taken in their scope: XQ37 is a Name, XQ38 a Method
// with an argument, so that renaming _Q37 or _Q38 would keep the original out of the
// namespace. Both queries tell the AC adapter with 0x81, which the driver does not hear.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "TAKEN", 1)
{
    Scope (\_SB)
    {
        Device (ADP0)
        {
            Name (_HID, "ACPI0003")
            Method (_PSR, 0, NotSerialized)
            {
                Return (One)
            }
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
            Name (XQ37, Zero)
            Method (XQ38, 1, NotSerialized)
            {
                Return (Arg0)
            }
            Method (_Q37, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x81)
            }
            Method (_Q38, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x81)
            }
        }
    }
}
