! Jumps to the address held in the RAM longword at 0x0C000200 (the test
! writes it after reset), with r1 pointing at the idle-loop word
! (0x0C002310) for a polling loop placed there.
        .text
start:
        mov.l   idle_word, r1
        mov.l   target, r2
        mov.l   @r2, r0
        jmp     @r0
        nop
        .align 2
idle_word:      .long 0x8C002310
target:         .long 0x8C000200
