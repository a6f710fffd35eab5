-- Run by fceux with examples/nes's screens.nes: each time the program marks
-- a screen as shown (RAM $10 = 1 for the title, 2 for the level), writes
-- the PPU's nametable 0 with its attribute table ($2000-$23FF, 1024 bytes)
-- to $SCREENS_DUMP/title.ppu or level.ppu; after the level, or after
-- 1200 frames without it, fceux ends.
local folder = os.getenv("SCREENS_DUMP") or "."
local names = {[1] = "title", [2] = "level"}
local written = {}

local function dump(name)
    local bytes = {}
    for i = 0, 1023 do
        bytes[#bytes + 1] = string.char(ppu.readbyte(0x2000 + i))
    end
    local file = assert(io.open(folder .. "/" .. name .. ".ppu", "wb"))
    file:write(table.concat(bytes))
    file:close()
end

emu.speedmode("maximum")
for frame = 1, 1200 do
    emu.frameadvance()
    local shown = memory.readbyte(0x10)
    local name = names[shown]
    if name and not written[name] then
        dump(name)
        written[name] = true
        if name == "level" then
            break
        end
    end
end
emu.exit()
