// A second table whose load runs code that stops at an object no table defines, as real
// notebooks ship them: the interpreter gives up on the rest of that table, a real OS keeps
// the other tables. The first table is narrow-integers.asl.
DefinitionBlock ("", "SSDT", 2, "MARVAN", "MISSING", 1)
{
    External (\_SB.PCI0.CPEX, IntObj)
    Method (\_SB.PIDS, 0, Serialized)
    {
        Return (\_SB.PCI0.CPEX)
    }
    If (\_SB.PIDS () == One)
    {
        Name (\_SB.LDEA, One)
    }
    Name (\_SB.LDED, One)
}
