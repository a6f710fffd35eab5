-- Saves a screenshot of the running ROM: run by fceux as
--   SCREENSHOT=shot.png fceux --loadlua screenshot.lua ROM
-- it lets FRAMES frames pass (default 60), writes the picture as fceux
-- shows it (a PNG of 256x224 pixels: NTSC hides 8 lines at the top and at
-- the bottom) to $SCREENSHOT, and ends fceux.
local frames = tonumber(os.getenv("FRAMES") or "60")
emu.speedmode("maximum")
for _ = 1, frames do
    emu.frameadvance()
end
gui.savescreenshotas(assert(os.getenv("SCREENSHOT"), "SCREENSHOT names no file"))
emu.frameadvance() -- the screenshot is written at the end of a frame
emu.exit()
