! Auto-request DMA on channel 0: 16 longwords from 0x0C001000 to
! 0x0C002000 (SM = DM = increment), then waits for TE in CHCR0 and writes
! 1 to 0x0C003000.

        .text
        .org    0x000
start:
        mov.l   sar0_addr,r1
        mov.l   src,r0
        mov.l   r0,@r1                  ! SAR0
        mov.l   dst,r0
        mov.l   r0,@(4,r1)              ! DAR0
        mov     #16,r0
        mov.l   r0,@(8,r1)              ! DMATCR0
        mov.l   chcr_val,r0
        mov.l   r0,@(12,r1)             ! CHCR0: DE, IE, longwords, auto request
        mov.l   dmaor_addr,r2
        mov     #1,r0
        mov.w   r0,@r2                  ! DMAOR: DME starts the transfer
wait:
        mov.l   @(12,r1),r0
        tst     #2,r0                   ! TE
        bt      wait
        mov.l   done_addr,r3
        mov     #1,r0
        mov.l   r0,@r3
end:
        bra     end
        nop

        .align  2
sar0_addr:  .long   0x04000020
src:        .long   0x0C001000
dst:        .long   0x0C002000
chcr_val:   .long   0x00005415
dmaor_addr: .long   0x04000060
done_addr:  .long   0x0C003000
