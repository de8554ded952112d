// A notebook whose methods loop and wait as firmware does: a loop that counts its pauses, loops
// that never end though they pause (one polls a byte that no EC clears), Waits on an event that
// nobody signals, and one that is signalled first.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "LOOPS", 1)
{
    Scope (\_SB)
    {
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x30), STAT, 8,
                Offset (0x5C), VCMD, 8, VDAT, 8
            }
            Device (VPC0)
            {
                Name (_HID, "VPC2004")
                Event (EVT0)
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
                Method (CNTL, 0, Serialized)
                {
                    Local0 = Zero
                    While (Local0 < 0x05) { Sleep (0x64) Local0++ }
                    Return (Local0)
                }
                Method (STUK, 0, Serialized)
                {
                    While (One) { Sleep (0x0A) }
                    Return (Zero)
                }
                Method (POLL, 0, Serialized)
                {
                    While (STAT == Zero) { Sleep (0x14) }
                    Return (STAT)
                }
                Method (EVTW, 1, Serialized) { Return (Wait (EVT0, Arg0)) }
                Method (SIGW, 0, Serialized)
                {
                    Signal (EVT0)
                    Return (Wait (EVT0, 0x1388))
                }
                Method (DBGL, 0, Serialized)
                {
                    While (One) { Debug = "a method that writes to the debug object on and on" }
                    Return (Zero)
                }
            }
        }
    }
}
