-- Answers lightroom://com.lumvane.export/importUI: takes the request Lumvane
-- wrote beside this file (its first line is the folder), removes it so
-- Lumvane sees that it was taken, and opens the Import dialog on the folder.
local LrApplication = import "LrApplication"
local LrFileUtils = import "LrFileUtils"
local LrPathUtils = import "LrPathUtils"
local LrTasks = import "LrTasks"

local REQUEST_FILE = "import-request.txt"

local function read_first_line(path)
  local file = io.open(path, "rb")
  if not file then
    return nil
  end
  local line = file:read("*l")
  file:close()
  return line
end

-- The folder of the pending request, which is removed; nil when there is none.
local function take_request()
  local request = LrPathUtils.child(_PLUGIN.path, REQUEST_FILE)
  if LrFileUtils.exists(request) ~= "file" then
    return nil
  end
  local folder = read_first_line(request)
  LrFileUtils.delete(request)
  if folder == nil or folder == "" then
    return nil
  end
  return folder
end

return {
  URLHandler = function(url)
    if not string.find(url, "/importUI", 1, true) then
      return
    end
    local folder = take_request()
    if folder == nil then
      return
    end
    LrTasks.startAsyncTask(function()
      LrApplication.activeCatalog():triggerImportUI(folder)
    end)
  end,
}
