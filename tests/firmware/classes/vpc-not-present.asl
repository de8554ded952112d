// A VPC device whose _STA says it is not present (bit 0 clear, the others set).
DefinitionBlock ("", "DSDT", 2, "MARVAN", "NOVPC", 1)
{
    Scope (\_SB)
    {
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0xFF)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x5C), VCMD, 8, VDAT, 8
            }
            Device (VPC0)
            {
                Name (_HID, "VPC2004")
                Method (_STA, 0, NotSerialized) { Return (0x0E) }
                Method (VPCR, 1, Serialized) { Return (VDAT) }
                Method (VPCW, 2, Serialized) { VDAT = Arg1 }
            }
        }
    }
}
