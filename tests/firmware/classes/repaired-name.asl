// A notebook whose EC device's name holds a character that no ACPI name may hold, which
// ACPICA repairs (to '*' in 20200925, '_' later): the test compiles it with FX0Q and then turns
// the Q of the table's bytes into 0x01.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "REPAIR", 1)
{
    Device (\_SB.FX0Q)
    {
        Name (_HID, EisaId ("PNP0C09"))
        OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
        Field (ERAM, ByteAcc, NoLock, Preserve) { Offset (0x10), MODE, 8, Offset (0x5C), VCMD, 8, VDAT, 8 }
        Device (VPC0)
        {
            Name (_HID, "VPC2004")
            Method (VPCR, 1, Serialized) { If (Arg0 == One) { Return (VCMD) } Return (VDAT) }
            Method (VPCW, 2, Serialized) { If (Arg0 == One) { VCMD = Arg1 } Else { VDAT = Arg1 } Return (Zero) }
            Method (GBMD, 0, Serialized) { Return (MODE) }
        }
    }
}
