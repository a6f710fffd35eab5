; A complete NROM program (16 KiB PRG, 8 KiB CHR) that shows
; examples/background.png, a full 256x240 screen, converted by one call:
;
;   lumarc -r --unique --nametable background.nam --attributes background.atr \
;          --palette background.pal background.png background.chr
;
; background.chr  each distinct tile once: pattern table 0, in CHR ROM
; background.nam  960 bytes, the tile at each of the 32x30 places
; background.atr  64 bytes, the sub-palette of each 16x16 area
; background.pal  16 bytes, the four sub-palettes as NES colour numbers
;
; The nametable and the attribute table are kept in PRG ROM as the PPU wants
; them at $2000-$23FF: 1024 bytes from $C000 (segment SCREEN, placed there by
; nrom.cfg), nametable at $C000-$C3BF, attribute table at $C3C0-$C3FF; the
; palette follows at $C400. They are copied as they are.

.include "nrom.inc"

.segment "SCREEN"
screen:
        .incbin "background.nam"
        .incbin "background.atr"
.assert * - screen = 1024, error, "background.nam must be 960 bytes, background.atr 64"

; The four background sub-palettes for $3F00 (entry 0 of each is the shared
; backdrop), then the same again for the sprites, which this program does
; not use: startup.inc copies 32 bytes.
palette:
        .incbin "background.pal"
        .incbin "background.pal"
.assert * - palette = 32, error, "background.pal must be 16 bytes"

.segment "CODE"
reset:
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
@forever:
        jmp @forever

nmi:
irq:
        rti

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
tiles:
        .incbin "background.chr"
.assert * - tiles <= 4096, error, "more than 256 tiles: pattern table 0 cannot hold them"
