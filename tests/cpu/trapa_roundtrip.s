! TRAPA #0x2A into the handler at VBR + 0x100, which stores TRA, EXPEVT and
! SPC at 0x0C003000 and returns with RTE; the main program then counts in
! R5 and stores its bank-0 R4 at 0x0C003010.

        .text
        .org    0x000
start:
        mov.l   vbr_base,r0
        ldc     r0,vbr
        mov.l   sr_val,r0
        ldc     r0,sr                   ! MD, bank 0
        mov     #7,r4
        mov     #0,r5
        trapa   #0x2A
after:
        add     #1,r5
        mov.l   result,r1
        mov.l   r4,@r1
end:
        bra     end
        nop

        .align  2
vbr_base:   .long   0x8C000000
sr_val:     .long   0x40000000
result:     .long   0x0C003010

        .org    0x100
handler:
        mov.l   tra_addr,r1
        mov.l   @r1,r2                  ! TRA
        mov.l   @(4,r1),r3              ! EXPEVT
        mov.l   out,r4
        mov.l   r2,@r4
        mov.l   r3,@(4,r4)
        stc     spc,r5
        mov.l   r5,@(8,r4)
        rte
        nop

        .align  2
tra_addr:   .long   0xFFFFFFD0
out:        .long   0x0C003000
