// A notebook with two pairs of brightness queries: _Q70/_Q71 here, _Q90/_Q91 in the SSDT of
// patch-two-pairs-ssdt.asl, which also notify the VPC device with 0x80 after the panel.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "TWOPAIRS", 1)
{
    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Device (GFX0)
            {
                Name (_ADR, 0x00020000)
                Device (DD02)
                {
                    Name (_ADR, 0x0400)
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
                    Method (_Q70, 0, NotSerialized)
                    {
                        Notify (^^^GFX0.DD02, 0x86)
                    }
                    Method (_Q71, 0, NotSerialized)
                    {
                        Notify (^^^GFX0.DD02, 0x87)
                    }
                }
            }
        }
    }
}
