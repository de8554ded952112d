// A notebook whose _INI sets OSYS from _OSI, as real firmware does, and whose brightness queries
// decide on it later: _Q12 raises the panel (0x86) only for Windows 7 and later, _Q11 lowers it
// (0x87) only where "Darwin" is answered (MACO).
DefinitionBlock ("", "DSDT", 2, "MARVAN", "OSYSGATE", 1)
{
    Name (OSYS, 0x07D0)
    Name (MACO, Zero)
    Scope (\_SB)
    {
        Method (_INI, 0, NotSerialized)
        {
            If (CondRefOf (\_OSI))
            {
                If (_OSI ("Windows 2009")) { OSYS = 0x07D9 }
                If (_OSI ("Darwin")) { MACO = One }
            }
        }
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Device (GFX0)
            {
                Name (_ADR, 0x00020000)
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
                        If (MACO) { Notify (^^^GFX0.DD1F, 0x87) }
                    }
                    Method (_Q12, 0, NotSerialized)
                    {
                        If (OSYS >= 0x07D9) { Notify (^^^GFX0.DD1F, 0x86) }
                    }
                }
            }
        }
    }
}
