; A complete NROM program (16 KiB PRG, 8 KiB CHR) that shows all 256 tiles
; of examples/sample.png, converted by lumarc, in a 16x16 block in the
; middle of the screen.
;
; The tiles reach pattern table 0 in one of three ways, chosen when
; assembling:
;   (default)          .incbin "sample.chr"   from lumarc -r
;   -D CHR_FROM_SOURCE .include "sample.s"    from lumarc -s
;   -D CHR_FROM_C      nothing here: chr.c, from lumarc -c, is compiled by
;                      cc65 into the same segment

.include "nrom.inc"

.segment "CODE"
reset:
        .include "startup.inc"

        lda #$20                ; nametable 0 at $2000: 30 rows of 32 tiles
        sta PPUADDR
        lda #$00
        sta PPUADDR
        ldx #7 * 32             ; seven rows of tile 0 above
@top:
        sta PPUDATA
        dex
        bne @top
        ldy #0                  ; next tile to show
@row:
        lda #0
        ldx #8                  ; eight columns of tile 0 on the left
@left:
        sta PPUDATA
        dex
        bne @left
        ldx #16                 ; sixteen tiles of the picture
@tiles:
        sty PPUDATA
        iny
        dex
        bne @tiles
        lda #0
        ldx #8                  ; and eight columns on the right
@right:
        sta PPUDATA
        dex
        bne @right
        cpy #0                  ; Y wraps to 0 after tile 255
        bne @row
        ldx #0                  ; seven rows below (224 bytes) and the
@bottom:                        ; attribute table (64 bytes): 256 + 32
        sta PPUDATA
        dex
        bne @bottom
        ldx #32
@attributes:
        sta PPUDATA
        dex
        bne @attributes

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

; The sample's colours: night blue, sky blue, gold, white.
palette:
        .repeat 8
        .byte $0F, $12, $28, $30
        .endrepeat

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
.if .defined(CHR_FROM_SOURCE)
        .include "sample.s"
.elseif .not .defined(CHR_FROM_C)
        .incbin "sample.chr"
.endif
