// A second table that defines again a Method of the first (narrow-integers.asl), as the Legion
// Y540's SSDTs do: ACPICA reports AE_ALREADY_EXISTS, passes over the duplicate whole and loads
// the rest of the table. Its body must never run: run as table code, it would write the EC.
DefinitionBlock ("", "SSDT", 2, "MARVAN", "DUPLIC", 1)
{
    External (\_SB.EC0.VPC0, DeviceObj)
    External (\_SB.EC0.MODE, FieldUnitObj)
    Scope (\_SB.EC0.VPC0)
    {
        Method (GBMD, 0, Serialized)
        {
            \_SB.EC0.MODE = 0x77
            Return (0x77)
        }
        Name (DUPL, 0x05)
    }
}
