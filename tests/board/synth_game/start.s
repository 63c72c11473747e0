! The synthetic game's start-up, exception entries and polling loop.
!
! The reset enters at 0 with r15 loaded from the longword at 4. VBR stays
! at 0, so general exceptions enter at 0x100 and interrupts at 0x600.
! The game's C code runs in register bank 0; exception handlers run in
! bank 1 and need not save r0-r7.
        .section .vectors, "ax"
        .global _start
_start:
        bra     boot
        nop
        .long   0x8C0F0000              ! initial stack pointer
boot:
        mov     #0, r0
        ldc     r0, vbr
        ! Copy the initialised data from ROM to RAM, then clear the bss.
        mov.l   data_load, r1
        mov.l   data_start, r2
        mov.l   data_end, r3
1:      cmp/hs  r3, r2
        bt      2f
        mov.l   @r1+, r0
        mov.l   r0, @r2
        bra     1b
        add     #4, r2
2:      mov.l   bss_start, r2
        mov.l   bss_end, r3
        mov     #0, r0
3:      cmp/hs  r3, r2
        bt      4f
        mov.l   r0, @r2
        bra     3b
        add     #4, r2
        ! Privileged, bank 0, exceptions unblocked, interrupts masked
        ! (mask 15) until the game has set up its interrupt levels.
4:      mov.l   sr_boot, r0
        ldc     r0, sr
        mov.l   stack_top, r15
        mov.l   main_entry, r0
        jsr     @r0
        nop
5:      bra     5b
        nop
        .align 2
data_load:      .long __data_load
data_start:     .long __data_start
data_end:       .long __data_end
bss_start:      .long __bss_start
bss_end:        .long __bss_end
sr_boot:        .long 0x400000F0
stack_top:      .long 0x8C0F0000
main_entry:     .long game_main

        ! General exceptions (TRAPA and the like): counted, then resumed.
        .org 0x100
general:
        mov.l   exception_count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        rte
        nop
        .align 2
exception_count: .long 0x8C002318

        ! Interrupts: IRQ 2 (INTEVT2 code 0x640) is the vblank, counted in
        ! the idle-loop word the game polls; any other source is counted
        ! apart.
        .org 0x600
interrupt:
        mov.l   intevt2, r1
        mov.l   @r1, r0
        mov.l   vblank_code, r2
        cmp/eq  r2, r0
        bf      6f
        mov.l   vblank_count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        rte
        nop
6:      mov.l   other_count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        rte
        nop
        .align 2
intevt2:        .long 0xA4000000
vblank_code:    .long 0x00000640
vblank_count:   .long 0x8C002310
other_count:    .long 0x8C002314

        ! The polling loop, copied to RAM by the game and called there with
        ! r4 = the count last seen and r5 = the idle-loop word; returns the
        ! new count. Position-independent: no literal pool.
        .text
        .global idle_loop_code
        .global idle_loop_end
        .align 2
idle_loop_code:
        mov.l   @r5, r0
        cmp/eq  r4, r0
        bt      idle_loop_code
        rts
        nop
idle_loop_end:
        nop

        ! Writes SR (r4): the C code has no other way to open interrupts.
        .global set_sr
set_sr:
        ldc     r4, sr
        rts
        nop

        ! Moves VBR to r4 and raises a trap there.
        .global trap_with_vbr
trap_with_vbr:
        ldc     r4, vbr
        trapa   #32
        rts
        nop

        .section .note.GNU-stack, "", @progbits
