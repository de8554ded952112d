// The second pair of patch-two-pairs.asl's brightness queries, defined in an SSDT of its own.
DefinitionBlock ("", "SSDT", 2, "MARVAN", "BRIGHT", 1)
{
    External (\_SB.PCI0.GFX0.DD02, DeviceObj)
    External (\_SB.PCI0.LPCB.EC0, DeviceObj)
    External (\_SB.PCI0.LPCB.EC0.VPC0, DeviceObj)
    Scope (\_SB.PCI0.LPCB.EC0)
    {
        Method (_Q90, 0, NotSerialized)
        {
            Notify (\_SB.PCI0.GFX0.DD02, 0x86)
            Notify (VPC0, 0x80)
        }
        Method (_Q91, 0, NotSerialized)
        {
            Notify (\_SB.PCI0.GFX0.DD02, 0x87)
            Notify (VPC0, 0x80)
        }
    }
}
