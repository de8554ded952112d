// A notebook whose brightness queries hold both display steps, each choosing on a state it
// reads: _Q1C on an EC bit (If/Else), _Q1D on a local it loaded from EC memory (If/ElseIf),
// _Q1E on a name of the AML's own (an If that returns, the other step after it), _Q20 on an EC
// byte (a Switch, which the disassembly shows as Ifs on a temporary). _Q1F steps one way only,
// if OSYS allows it.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "STEPWAYS", 1)
{
    Name (OSYS, 0x07DD)
    Name (BLVL, Zero)
    Scope (\_SB)
    {
        Device (GFX0)
        {
            Name (_ADR, 0x00020000)
            Device (DD1F)
            {
                Name (_ADR, 0x0400)
                Method (_BCM, 1, NotSerialized)
                {
                }
            }
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x48), BRUP, 1,
                Offset (0x49), LBRT, 8,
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
            Method (_Q1C, 0, NotSerialized)
            {
                If (BRUP)
                {
                    Notify (^^GFX0.DD1F, 0x86)
                }
                Else
                {
                    Notify (^^GFX0.DD1F, 0x87)
                }
            }
            Method (_Q1D, 0, NotSerialized)
            {
                Local0 = LBRT
                If (Local0 > 0x05)
                {
                    Notify (^^GFX0.DD1F, 0x86)
                }
                ElseIf (Local0 < 0x02)
                {
                    Notify (^^GFX0.DD1F, 0x87)
                }
            }
            Method (_Q1E, 0, NotSerialized)
            {
                If (BLVL == 0x0A)
                {
                    Notify (\_SB.GFX0.DD1F, 0x87)
                    Return (Zero)
                }
                Notify (\_SB.GFX0.DD1F, 0x86)
                Return (Zero)
            }
            Method (_Q20, 0, Serialized)
            {
                Switch (ToInteger (LBRT))
                {
                    Case (One)
                    {
                        Notify (\_SB.GFX0.DD1F, 0x86)
                    }
                    Case (0x02)
                    {
                        Notify (\_SB.GFX0.DD1F, 0x87)
                    }
                }
            }
            Method (_Q1F, 0, NotSerialized)
            {
                If (OSYS >= 0x07D6)
                {
                    Notify (\_SB.GFX0.DD1F, 0x86)
                }
            }
        }
    }
}
