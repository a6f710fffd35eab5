-- Run by fceux with examples/nes's title.nes: once the program marks the
-- screen as on (RAM $10 = 1; fceux fills RAM with $00 and $FF at power on),
-- lets three frames pass, so that the PPU has drawn whole frames of it,
-- and writes the screen as NES colour numbers (256x240 bytes, row by row,
-- every row the PPU draws, the 8 at top and bottom that fceux hides
-- included) to $TITLE_DUMP/title.screen; then, or after 600 frames without
-- it, fceux ends.
local folder = os.getenv("TITLE_DUMP") or "."
local on

emu.speedmode("maximum")
for frame = 1, 600 do
    emu.frameadvance()
    if not on and memory.readbyte(0x10) == 1 then
        on = frame
    end
    if on and frame == on + 3 then
        local bytes = {}
        for y = 0, 239 do
            for x = 0, 255 do
                local _, _, _, colour = emu.getscreenpixel(x, y, true)
                bytes[#bytes + 1] = string.char(colour)
            end
        end
        local file = assert(io.open(folder .. "/title.screen", "wb"))
        file:write(table.concat(bytes))
        file:close()
        break
    end
end
emu.exit()
