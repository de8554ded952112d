// A notebook whose brightness queries send no step under the interpreter, though their AML
// holds one: _Q1C steps the panel up or down as the EC's BRDR reads (1 or 2; it reads 0 here),
// so no one code is right for it; _Q1D steps it down only where IGDS, which nothing sets
// here, says so. _Q37 tells the AC adapter with 0x81.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "TWOWAY", 1)
{
    Name (IGDS, Zero)
    Scope (\_SB)
    {
        Device (GFX0)
        {
            Name (_ADR, 0x00020000)
            Device (DD1F)
            {
                Name (_ADR, 0x0400)
                Method (_BCM, 1, NotSerialized)
                {
                }
            }
        }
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
                Offset (0x48), BRDR, 8,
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
            Method (_Q1C, 0, NotSerialized)
            {
                If (BRDR == One)
                {
                    Notify (^^GFX0.DD1F, 0x86)
                }
                ElseIf (BRDR == 0x02)
                {
                    Notify (^^GFX0.DD1F, 0x87)
                }
            }
            Method (_Q1D, 0, NotSerialized)
            {
                If (IGDS)
                {
                    Notify (^^GFX0.DD1F, 0x87)
                }
            }
            Method (_Q37, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x81)
            }
        }
    }
}
