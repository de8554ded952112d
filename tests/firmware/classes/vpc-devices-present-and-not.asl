// Three VPC devices: the first says it is not present, the other two that they are.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "THREEVPC", 1)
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
            Device (VPCA)
            {
                Name (_HID, "VPC2004")
                Method (_STA, 0, NotSerialized) { Return (Zero) }
                Method (VPCR, 1, Serialized) { Return (Zero) }
                Method (VPCW, 2, Serialized) { Return (Zero) }
            }
            Device (VPCB)
            {
                Name (_HID, "VPC2004")
                Method (_STA, 0, NotSerialized) { Return (0x0F) }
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
            Device (VPCC)
            {
                Name (_HID, "VPC2004")
                Method (VPCR, 1, Serialized) { Return (Zero) }
                Method (VPCW, 2, Serialized) { Return (Zero) }
            }
        }
    }
}
