// A notebook whose queries depend on its own state, as the Legion Y540's and the IdeaPad
// 330S's do: _Q11 (down) sets BKLT, which makes the next _Q12 (up) clear it and notify
// nothing; _Q14 steps the panel down only when the graphics' memory says so, which nobody
// writes here; _Q51 tells the adapter and then calls a method that no table defines. The
// adapter's _PSR reads a bit of memory that the EC keeps apart from its registers (ECMB, as
// the B570e's), set by the EC's own firmware.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "FWSTATE", 1)
{
    External (\_SB.PCI0.GFX0.AFN2, MethodObj)
    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Device (GFX0)
            {
                Name (_ADR, 0x00020000)
                OperationRegion (IGDM, SystemMemory, 0x7F000000, 0x100)
                Field (IGDM, AnyAcc, NoLock, Preserve)
                {
                    Offset (0x40), CBLV, 32
                }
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
                    OperationRegion (ECMB, SystemMemory, 0xFE802000, 0x200)
                    Field (ECMB, ByteAcc, NoLock, Preserve)
                    {
                        Offset (0x02), , 5, KACS, 1
                    }
                    Name (BKLT, Zero)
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
                    Device (ADP1)
                    {
                        Name (_HID, "ACPI0003")
                        Method (_PSR, 0, NotSerialized)
                        {
                            Return (KACS)
                        }
                    }
                    Method (_Q11, 0, NotSerialized)
                    {
                        BKLT = One
                        Notify (^^^GFX0.DD1F, 0x87)
                    }
                    Method (_Q12, 0, NotSerialized)
                    {
                        If (BKLT == One)
                        {
                            BKLT = Zero
                        }
                        Else
                        {
                            Notify (^^^GFX0.DD1F, 0x86)
                        }
                    }
                    Method (_Q14, 0, NotSerialized)
                    {
                        If (^^^GFX0.CBLV > 0x08)
                        {
                            Notify (^^^GFX0.DD1F, 0x87)
                        }
                    }
                    Method (_Q50, 0, NotSerialized)
                    {
                        Notify (ADP1, 0x80)
                    }
                    Method (_Q51, 0, NotSerialized)
                    {
                        Notify (ADP1, 0x80)
                        ^^^GFX0.AFN2 (One)
                    }
                }
            }
        }
    }
}
