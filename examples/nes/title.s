; A complete NROM program (16 KiB PRG, 8 KiB CHR) that shows
; examples/title.png, a true-colour title screen drawn with no thought for
; the NES's limits, as the NES can show it: one call fits its colours into
; four sub-palettes and its tiles into one pattern table,
;
;   lumarc -r --unique --colors fit --max-tiles 256 --screen title-fit.scr \
;          --palette title-fit.pal --show title-shown.png title.png title-fit.chr
;
; title-fit.chr        at most 256 distinct tiles: pattern table 0, in CHR ROM
; title-fit.scr        1024 bytes, the nametable and its attribute table
; title-fit.pal        4 to 16 bytes, the sub-palettes as NES colour numbers
; title-shown.png      the screen as the NES shows it, which a test holds
;                      against the emulator's picture
;
; The screen is kept in PRG ROM at $C000 as the PPU wants it at $2000-$23FF
; and copied as it is. Once rendering is on, RAM $10 is 1 (tests/title.lua
; waits for it).

.include "nrom.inc"

shown     = $10                 ; 1 once the screen is on

.segment "SCREEN"
screen:
        .incbin "title-fit.scr"
.assert * - screen = 1024, error, "title-fit.scr must be 1024 bytes"

; The background sub-palettes for $3F00, padded to four with black where
; the fit needed fewer (no attribute points at them), then the same again
; for the sprites, which this program does not use: startup.inc copies 32
; bytes.
palette:
        .repeat 2
:       .incbin "title-fit.pal"
        .assert * - :- <= 16, error, "title-fit.pal must be at most 16 bytes"
        .res 16 - (* - :-), $0F
        .endrepeat

.segment "CODE"
reset:
        lda #0                  ; not shown yet (RAM starts undefined)
        sta shown
        .include "startup.inc"

        lda #$20                ; nametable 0 at $2000, its attribute table
        sta PPUADDR             ; at $23C0 right after it
        lda #$00
        sta PPUADDR
        ldx #0                  ; four pages of 256 bytes, X from 0 round to 0
.repeat 4, page
:       lda screen + page * 256,x
        sta PPUDATA
        inx
        bne :-
.endrepeat

        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        sta PPUCTRL             ; background from pattern table 0
        lda #%00001010          ; show the background, also in the left column
        sta PPUMASK
        lda #1
        sta shown
@forever:
        jmp @forever

nmi:
irq:
        rti

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
tiles:
        .incbin "title-fit.chr"
.assert * - tiles <= 4096, error, "more than 256 tiles: pattern table 0 cannot hold them"
