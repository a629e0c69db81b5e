; The Windows installer of Vantor App, built by makensis (Debian's nsis)
; through packaging/windows/make-installer, which gives it:
;   VERSION          the version text (0.3.1-beta)
;   VERSION_NUMBERS  the same as four numbers (0.3.1.0)
;   EXE              the built program (VantorApp.exe)
;   ICON             the program's icon (.ico)
;   OUTFILE          where the installer goes
;
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Vantor App: the program updates itself by writing
; beside its own file, which a folder the user owns allows. The user's data
; (%APPDATA%\VantorLogin: settings and hunts; %LOCALAPPDATA%\VantorLogin: the
; web view's own files) is never touched by an install or an upgrade, and an
; uninstall keeps it unless the user asks (the uninstaller's option, or
; /REMOVEDATA on its command line).

; A 64-bit installer, as the program it installs (Windows x64 only).
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Vantor App"
!define PUBLISHER "Vantor"
!define PROGRAM "VantorApp.exe"
!define UNINSTALLER "Desinstalar.exe"
!define DATA_FOLDER "VantorLogin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VantorApp"
; The runtime's stable channel, as Microsoft's installers register it.
!define WEBVIEW2_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; Microsoft's Evergreen bootstrapper of the WebView2 Runtime.
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the first install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${PRODUCT} agora"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; The app's own words when the runtime is missing, with where to get it.
!define WEBVIEW2_MISSING "o Windows não tem o WebView2. Instale o Microsoft Edge WebView2 Runtime e abra de novo.$\r$\n$\r$\nO ${PRODUCT} mostra a tela dele com o Microsoft Edge WebView2 Runtime, que este Windows ainda não tem. O download é gratuito, da Microsoft:$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nAbrir o download agora? A instalação do ${PRODUCT} continua do mesmo jeito."

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; Leftovers of a self-update would otherwise outlive the new file.
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${PROGRAM}.new"
  File "/oname=${PROGRAM}" "${EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  ; The entry of "Apps & features" (per user: HKCU).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://vantor.app"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Atalho na área de trabalho" SecDesktop
  SetShellVarContext current
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
SectionEnd


Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  SetShellVarContext current
  ; Only our own files: the folder may have been one the user chose.
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${PROGRAM}.new"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Apagar também minhas configurações e hunts" UnSecData
  SetShellVarContext current
  RMDir /r "$APPDATA\${DATA_FOLDER}"
  RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
SectionEnd

; /REMOVEDATA on the uninstaller's command line asks for the data to go too
; (a silent uninstall shows no options).
; Sets $0 to 1 when a WebView2 Runtime is registered: Microsoft's version
; value ("pv", per machine or per user), or the folder the program's own
; look-up reads ("EBWebView").
Function WebView2Present
  StrCpy $0 0
  SetRegView 32
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_ID}" "pv"
  ${If} $1 == ""
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_ID}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_ID}" "EBWebView"
  ${If} $1 == ""
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_ID}" "EBWebView"
  ${EndIf}
  ${If} $1 != ""
    StrCpy $0 1
  ${EndIf}
  SetRegView lastused
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call WebView2Present
  ${If} $0 == 0
    ; A silent install goes on without asking.
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${WEBVIEW2_MISSING}" /SD IDNO IDNO webview2_done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  webview2_done:
  ${EndIf}
  ; An upgrade keeps the user's choice about the desktop shortcut.
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIfNot} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    SectionSetFlags ${SecDesktop} 0
  ${EndIf}
FunctionEnd

; /REMOVEDATA on the uninstaller's command line asks for the data to go too
; (a silent uninstall shows no options).
Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
