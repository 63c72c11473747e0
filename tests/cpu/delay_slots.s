! Delay-slot scenarios, each at a fixed address; the tests start pc at
! the scenario's first instruction. Branches that sit in a delay slot are
! written as raw words: they compute their target from the first
! branch's target, which the assembler cannot know.

        .text
        .org    0x000
! BRA with MOVA in its slot: R0 = ((0x102 + 2) & ~3) + 4 * 2 = 0x10C.
        bra     mova_target
        .word   0xC702          ! mova @(2*4,pc),r0
        .org    0x102
mova_target:
        nop

        .org    0x200
! BRA in the slot of a BRA: one instruction at 0x300 runs, then 0x3FE.
        bra     first_target
        .word   0xA07E          ! bra: 0x300 + 4 + 2 * 0x7E = 0x3FE
        .org    0x300
first_target:
        add     #1,r1
        add     #2,r1           ! never runs
        .org    0x3FE
        add     #4,r1

        .org    0x500
! BSR in the slot of a BRA: links to 0x582 (its pc + 2), jumps to 0x600.
        bra     bsr_slot_target
        .word   0xB03F          ! bsr: 0x580 + 4 + 2 * 0x3F = 0x600
        .org    0x580
bsr_slot_target:
        add     #1,r1
        add     #16,r1          ! runs after the subroutine returns
        .org    0x600
        rts
        add     #8,r1

        .org    0x700
! JMP to address 0 (r2 = 0): a pending target of 0 means no branch, so
! execution continues after the slot.
        jmp     @r2
        add     #1,r1
        add     #2,r1
