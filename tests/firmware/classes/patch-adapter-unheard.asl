// A notebook whose EC queries tell the AC adapter (ACPI0003) of a change of power source with
// 0x81, where the driver hears the adapter only on 0x80, so that the patch is still made:
// _Q37 when it is plugged in, _Q38 when it is pulled; the adapter's _PSR answers what they set.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "ACNOTIFY", 1)
{
    Scope (\_SB)
    {
        Device (ADP0)
        {
            Name (_HID, "ACPI0003")
            Name (ACST, Zero)
            Method (_PSR, 0, NotSerialized)
            {
                Return (ACST)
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
            Method (_Q37, 0, NotSerialized)
            {
                \_SB.ADP0.ACST = One
                Notify (\_SB.ADP0, 0x81)
            }
            Method (_Q38, 0, NotSerialized)
            {
                \_SB.ADP0.ACST = Zero
                Notify (\_SB.ADP0, 0x81)
            }
        }
    }
}
