// A notebook whose tables' ids print otherwise than their bytes hold them: the OEM id "A M I "
// and the OEM table id "AMD CPU" have blanks in them, and its two SSDTs
// (patch-odd-ids-nul.asl, patch-odd-ids-blank.asl) have ids that differ only in their
// padding. Each of its three tables defines a query that tells the AC adapter with 0x81, which
// the driver does not hear, so that each is patched in its own table.
DefinitionBlock ("", "DSDT", 2, "A M I ", "AMD CPU", 1)
{
    Scope (\_SB)
    {
        Device (ADP0)
        {
            Name (_HID, "ACPI0003")
            Name (ACST, One)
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
        }
    }
}
