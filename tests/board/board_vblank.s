! Counts vblank interrupts: IRQ 2 at level 15, VBR at the start of the
! ROM, and a handler at VBR + 0x600 that adds one to the longword at
! 0x0C000100. The main loop counts its own turns at 0x0C000104.
        .text
start:
        mov.l   vbr_base, r0
        ldc     r0, vbr
        mov.l   iprc, r1
        mov.l   irq2_level15, r2
        mov.l   r2, @r1
        mov.l   sr_open, r0
        ldc     r0, sr
        mov.l   turns, r1
loop:
        mov.l   @r1, r0
        add     #1, r0
        bra     loop
        mov.l   r0, @r1
        .align 2
vbr_base:       .long 0xA0000000
iprc:           .long 0xA4000014
irq2_level15:   .long 0x00000F00
sr_open:        .long 0x40000000
turns:          .long 0xAC000104

        .org 0x600
vblank:
        mov.l   count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        rte
        nop
        .align 2
count:          .long 0xAC000100
