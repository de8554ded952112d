// A notebook whose SBMC waits for the EC to be idle, hands it a command, waits for the EC to
// clear it and reads it back, whose GBMD stalls, and whose SALS fails in its AML.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "ECWAIT", 1)
{
    Scope (\_SB)
    {
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x10), MODE, 8,
                Offset (0x20), CMDB, 8,
                Offset (0x5C), VCMD, 8, VDAT, 8
            }
            Device (VPC0)
            {
                Name (_HID, "VPC2004")
                Name (TABL, Package (0x02) { One, 0x02 })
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
                Method (SBMC, 1, Serialized)
                {
                    While (CMDB != Zero) { Sleep (0x14) }
                    CMDB = Arg0
                    While (CMDB != Zero) { Sleep (0x14) }
                    Return (CMDB | 0x0A)
                }
                Method (GBMD, 0, Serialized)
                {
                    Stall (0x32)
                    Return (MODE)
                }
                Method (SALS, 1, Serialized) { Return (DerefOf (TABL [Arg0])) }
            }
        }
    }
}
