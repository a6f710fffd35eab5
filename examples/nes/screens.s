; A complete NROM program (16 KiB PRG, 8 KiB CHR) with two screens that
; share one pattern table: the title (examples/background.png), then after
; about two seconds the level (examples/level.png). The Makefile builds the
; bank in two lumarc runs, each adding the tiles its screen does not find
; there yet, and packs each screen (nametable and attribute table, 1024
; bytes) in neslib's RLE format:
;
;   lumarc -r --unique --tiles-from blank.chr --rle --screen title.rle \
;          background.png title.chr
;   lumarc -r --unique --tiles-from title.chr --rle --screen level.rle \
;          level.png screens.chr
;
; blank.chr is one blank tile, so that tile 0 is blank; screens.chr holds
; it, the title's tiles, then the level's new ones. `unrle` below unpacks a
; screen into the PPU.

.include "nrom.inc"

; Zero page
source    = $00                 ; 2 bytes: the next packed byte
tag       = $02                 ; the packed data's tag
last      = $03                 ; the byte a run repeats
shown     = $10                 ; 1 once the title is on screen, 2 the level

.segment "CODE"
reset:
        lda #0                  ; nothing shown yet (RAM starts undefined)
        sta shown
        .include "startup.inc"

        lda #<title
        ldx #>title
        jsr show
        lda #1
        sta shown
        ldx #120                ; two seconds
        jsr waitFrames

        lda #<level
        ldx #>level
        jsr show
        lda #2
        sta shown
@forever:
        jmp @forever

; Shows the packed screen at X:A (high:low) in nametable 0.
show:
        sta source
        stx source + 1
        jsr waitVblank          ; rendering off between two frames
        lda #0
        sta PPUMASK
        bit PPUSTATUS           ; the address latch to its first byte
        lda #$20                ; nametable 0 at $2000, attributes at $23C0
        sta PPUADDR
        lda #$00
        sta PPUADDR
        jsr unrle
        jsr waitVblank
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        sta PPUCTRL             ; background from pattern table 0, nametable 0
        lda #%00001010          ; show the background, also in the left column
        sta PPUMASK
        rts

; Unpacks RLE data from (source) to PPUDATA: the first byte is the tag;
; any other byte is written and remembered; the tag and N write the
; remembered byte N more times, the tag and 0 end the data.
unrle:
        ldy #0
        jsr next
        sta tag
@byte:
        jsr next
        cmp tag
        beq @tag
        sta PPUDATA
        sta last
        jmp @byte
@tag:
        jsr next
        tax                     ; sets Z when N is 0
        beq @end
        lda last
@repeat:
        sta PPUDATA
        dex
        bne @repeat
        jmp @byte
@end:
        rts

; A = the byte at (source), and source moves on by one. Y stays 0.
next:
        lda (source),y
        inc source
        bne :+
        inc source + 1
:       rts

waitVblank:
        bit PPUSTATUS
:       bit PPUSTATUS
        bpl :-
        rts

; Waits X frames.
waitFrames:
        jsr waitVblank
        dex
        bne waitFrames
        rts

nmi:
irq:
        rti

; The four background sub-palettes of examples/make_background.py, as NES
; colour numbers, then the same again for the sprites, which this program
; does not use.
palette:
        .repeat 2
        .byte $22, $30, $31, $21 ; 0 sky: white, pale blue, light blue
        .byte $22, $38, $28, $16 ; 1 sun and logo: pale yellow, yellow, red
        .byte $22, $1B, $2A, $0A ; 2 hills: sea green, green, dark green
        .byte $22, $27, $17, $07 ; 3 ground: orange, brown, dark brown
        .endrepeat

title:
        .incbin "title.rle"
level:
        .incbin "level.rle"

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
tiles:
        .incbin "screens.chr"
.assert * - tiles <= 4096, error, "more than 256 tiles: pattern table 0 cannot hold them"
