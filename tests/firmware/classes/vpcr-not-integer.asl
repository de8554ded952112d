// A notebook whose VPCR answers a String or a Buffer for some EC registers: the value that
// the EC model hands the data slot picks which (0xAA a String, 0xBB a Buffer). Its GBMD
// answers a String always.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "NOTINT", 1)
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
                Method (VPCR, 1, Serialized)
                {
                    If (Arg0 == One) { Return (VCMD) }
                    If (VDAT == 0xAA) { Return ("a string of text, longer than any integer") }
                    If (VDAT == 0xBB) { Return (Buffer (0x0A) { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) }
                    Return (VDAT)
                }
                Method (VPCW, 2, Serialized)
                {
                    If (Arg0 == One) { VCMD = Arg1 } Else { VDAT = Arg1 }
                    Return (Zero)
                }
                Method (GBMD, 0, Serialized) { Return ("0x10") }
            }
        }
    }
}
