// A notebook whose brightness keys' queries notify the panel, as the ACPI video convention has
// it, and the VPC device not at all: _Q11 lowers it (0x87), _Q12 raises it (0x86).
DefinitionBlock ("", "DSDT", 2, "MARVAN", "ONEPAIR", 1)
{
    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Device (GFX0)
            {
                Name (_ADR, 0x00020000)
                // A display output device: the video extension's brightness control says so.
                Device (DD1F)
                {
                    Name (_ADR, 0x0400)
                    Method (_BCM, 1, NotSerialized) {}
                }
            }
            Device (LPCB)
            {
                Name (_ADR, 0x001F0000)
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
                        Notify (^^^GFX0.DD1F, 0x87)
                    }
                    Method (_Q12, 0, NotSerialized)
                    {
                        Notify (^^^GFX0.DD1F, 0x86)
                    }
                }
            }
        }
    }
}
