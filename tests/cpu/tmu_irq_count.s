! Counts TMU channel 0 interrupts in R8: VBR at 0x8C000000 (the handler
! at VBR + 0x600 sits at offset 0x600 of this image through the test
! memory's mirroring), TMU0 at level 10 through IPRA, TCOR0 = TCNT0 = 6399
! with the peripheral clock / 4 (1 ms per underflow at 25.6 MHz), UNIE
! set; then SR = MD only (bank 0, unblocked, mask 0) and a busy loop.

        .text
        .org    0x000
start:
        mov.l   vbr_base,r0
        ldc     r0,vbr
        mov.l   ipra_addr,r1
        mov.w   ipra_val,r0
        mov.w   r0,@r1                  ! IPRA: TMU0 level 10
        mov.l   tcor0_addr,r1
        mov.w   count_val,r0
        mov.l   r0,@r1                  ! TCOR0
        mov.l   r0,@(4,r1)              ! TCNT0
        mov     #0x20,r0
        mov.w   r0,@(8,r1)              ! TCR0: UNIE, clock / 4
        mov.l   tstr_addr,r1
        mov     #1,r0
        mov.b   r0,@r1                  ! TSTR: start channel 0
        mov     #0,r8
        mov     #0,r9
        mov.l   sr_val,r0
        ldc     r0,sr
loop:
        add     #1,r9
        bra     loop
        nop

        .align  2
vbr_base:   .long   0x8C000000
ipra_addr:  .long   0xFFFFFEE2
tcor0_addr: .long   0xFFFFFE94
tstr_addr:  .long   0xFFFFFE92
sr_val:     .long   0x40000000
ipra_val:   .word   0xA000
count_val:  .word   6399

        .org    0x600
handler:
        add     #1,r8
        mov.l   tcr0_addr,r1
        mov.w   @r1,r0
        mov.w   unf_clear,r2
        and     r2,r0
        mov.w   r0,@r1                  ! clear UNF: withdraws the request
        rte
        nop

        .align  2
tcr0_addr:  .long   0xFFFFFE9C
unf_clear:  .word   0xFEFF
