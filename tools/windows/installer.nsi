; The Windows installer, built with Debian's makensis by tools/build-windows.sh:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DMANUAL=docs -DOUTFILE=setup.exe installer.nsi
; STAGE holds what `cmake --install` puts in the zip (Tambrel.vst3, Tambrel.exe,
; tambrel_render.exe, README.md, LICENSE); MANUAL is the docs folder (manual.md, images/).
;
; The VST3 goes to Common Files\VST3, the rest to Program Files\Orlavine\Tambrel, with
; Start-menu entries and an uninstaller listed in Apps (Add/Remove Programs). The user's
; presets (%APPDATA%\Orlavine\Tambrel\Presets) are never touched, by installing, upgrading or
; uninstalling. Silent: /S; /PATH=yes or /PATH=no puts the renderer's folder on the user's
; PATH or not (without it an upgrade keeps the earlier choice; a new install leaves PATH alone).

Target amd64-unicode ; a 64-bit installer: it runs where the plug-in does, and under wine64
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Tambrel"
!define PUBLISHER "Orlavine"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tambrel"
!define PRODUCT_KEY "Software\Orlavine\Tambrel"
!define VST3_FOLDER "$COMMONFILES64\VST3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
InstallDirRegKey HKLM "${PRODUCT_KEY}" "InstallDir"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "GPLv3"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Tambrel: VST3, Standalone, renderer and manual" SecMain
    SectionIn RO
    SetRegView 64
    SetShellVarContext all

    ; an earlier version's plug-in goes whole, so no old file stays in the bundle
    RMDir /r "${VST3_FOLDER}\Tambrel.vst3"
    SetOutPath "${VST3_FOLDER}\Tambrel.vst3"
    File /r "${STAGE}\Tambrel.vst3\*"

    SetOutPath "$INSTDIR"
    File "${STAGE}\Tambrel.exe"
    File "${STAGE}\tambrel_render.exe"
    File "${STAGE}\README.md"
    File "${STAGE}\LICENSE"
    RMDir /r "$INSTDIR\manual"
    SetOutPath "$INSTDIR\manual"
    File "${MANUAL}\manual.md"
    SetOutPath "$INSTDIR\manual\images"
    File "${MANUAL}\images\*.png"
    SetOutPath "$INSTDIR"

    WriteUninstaller "$INSTDIR\Uninstall.exe"

    RMDir /r "$SMPROGRAMS\${PRODUCT}"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Tambrel.lnk" "$INSTDIR\Tambrel.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Tambrel manual.lnk" "$INSTDIR\manual\manual.md"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall Tambrel.lnk" "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tambrel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${VST3_FOLDER}\Tambrel.vst3" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; $1: the user's PATH (HKCU\Environment) without the install folder, wherever it stands.
!macro PathWithoutInstallFolder
    ReadRegStr $0 HKCU "Environment" "Path"
    StrCpy $1 ";$0;"
    ${WordReplace} "$1" ";$INSTDIR;" ";" "+" $1
    ${WordReplace} "$1" ";$INSTDIR\;" ";" "+" $1
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
!macroend

!macro RemoveFromPath
    !insertmacro PathWithoutInstallFolder
    ${If} $1 != $0
        ${If} $1 == ""
            DeleteRegValue HKCU "Environment" "Path"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$1"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
    ${EndIf}
!macroend

; The renderer's folder on the user's PATH, once.
Section /o "Put tambrel_render on my PATH" SecPath
    SetRegView 64
    !insertmacro PathWithoutInstallFolder
    ${If} $1 == $0
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKCU "Environment" "Path" "$0"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
    ${EndIf}
    WriteRegDWORD HKLM "${PRODUCT_KEY}" "OnPath" 1
SectionEnd

Section "-path choice"
    SetRegView 64
    ${IfNot} ${SectionIsSelected} ${SecPath}
        !insertmacro RemoveFromPath
        DeleteRegValue HKLM "${PRODUCT_KEY}" "OnPath"
    ${EndIf}
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "Tambrel needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; an upgrade keeps the earlier PATH choice unless /PATH says otherwise
    ReadRegDWORD $0 HKLM "${PRODUCT_KEY}" "OnPath"
    ${If} $0 == 1
        !insertmacro SelectSection ${SecPath}
    ${EndIf}
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/PATH=" $2
    ${IfNot} ${Errors}
        ${If} $2 == "yes"
            !insertmacro SelectSection ${SecPath}
        ${ElseIf} $2 == "no"
            !insertmacro UnselectSection ${SecPath}
        ${Else}
            MessageBox MB_ICONSTOP "/PATH takes yes or no, not $\"$2$\"." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    !insertmacro RemoveFromPath
    RMDir /r "${VST3_FOLDER}\Tambrel.vst3"
    RMDir "${VST3_FOLDER}"
    RMDir /r "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\Tambrel.exe"
    Delete "$INSTDIR\tambrel_render.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE"
    RMDir /r "$INSTDIR\manual"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ${If} "$INSTDIR" == "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
        RMDir "$PROGRAMFILES64\${PUBLISHER}"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Orlavine"
SectionEnd
