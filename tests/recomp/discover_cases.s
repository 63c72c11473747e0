! Block-discovery fixtures, each at a fixed address; the tests start
! discovery at the first instruction of a case and check which addresses
! become records. Branches inside delay slots are raw words.

        .text
        .org    0x000
! Straight line ending in RTS: records 0x000-0x004, the slot is folded.
        mov     #1,r0
        add     r0,r1
        rts
        nop
        add     #9,r9           ! 0x008: after the slot, not reached from 0x000
        rts
        nop

        .org    0x100
! BSR pushes its return address 0x104 and its target 0x140.
        bsr     sub_140
        nop
        add     #1,r2           ! 0x104
        rts
        nop
        .org    0x140
sub_140:
        rts
        nop

        .org    0x180
! JSR pushes its return address 0x184; the target is in a register.
        jsr     @r1
        nop
        add     #2,r2           ! 0x184
        rts
        nop

        .org    0x200
! A BRA with a branch in its delay slot: the BRA is untranslatable, the
! instructions before it stay, its target is not followed.
        add     #1,r1
        add     #1,r1
        bra     target_240
        .word   0xA000          ! bra in the slot
        .org    0x240
target_240:
        rts
        nop

        .org    0x300
! Self-loops: BF to itself, then BRA to itself.
        .word   0x8BFE          ! bf 0x300
        .word   0xAFFE          ! bra 0x302
        nop

        .org    0x400
! BRA does not push the address after its slot.
        bra     target_410
        nop
        add     #5,r5           ! 0x404: not reached
        .org    0x410
target_410:
        rts
        nop
        add     #6,r6           ! 0x414: not reached

        .org    0x500
! BT/S pushes its target and the address after its slot.
        bt/s    target_520
        nop
        add     #1,r1           ! 0x504
        rts
        nop
        .org    0x520
target_520:
        rts
        nop

        .org    0x600
! TRAPA ends the block after itself.
        trapa   #1
        add     #1,r1           ! 0x602: not reached

        .org    0x700
! An encoding without an instruction does not end the block.
        .word   0x0000
        rts
        nop

        .org    0x780
! BT: its target and its fall-through are both collected.
        bt      target_790
        add     #1,r1           ! 0x782
        rts
        nop
        .org    0x790
target_790:
        rts
        nop

        .org    0x7C0
! RTE in the slot of a BRA, and an interpreter-only slot that is fine.
        bra     target_7e0
        rte
        .org    0x7D0
        bra     target_7e0
        ldc     r0,sr
        .org    0x7E0
target_7e0:
        rts
        nop
