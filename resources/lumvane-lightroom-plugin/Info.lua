-- Lumvane's hand-off plug-in. Lumvane copies this folder into Lightroom
-- Classic's Modules folder, writes the folder to import into
-- import-request.txt beside these files and opens
-- lightroom://com.lumvane.export/importUI, which ImportUrlHandler.lua answers.
return {
  LrSdkVersion = 6.0,
  LrSdkMinimumVersion = 6.0,
  LrToolkitIdentifier = "com.lumvane.export",
  LrPluginName = "Lumvane",
  LrInitPlugin = "Init.lua",
  URLHandler = "ImportUrlHandler.lua",
  VERSION = { major = 0, minor = 2, revision = 5, build = 0 },
}
