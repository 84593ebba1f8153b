-- Runs when Lightroom loads the plug-in. The plug-in keeps no state: each
-- import request arrives through its link (ImportUrlHandler.lua).
local LrLogger = import "LrLogger"

local logger = LrLogger("LumvaneExport")
logger:enable("logfile")
logger:info("Lumvane hand-off plug-in loaded from " .. _PLUGIN.path)
