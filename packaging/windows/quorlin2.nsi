; The Windows setup program, made by scripts/build-windows.sh with NSIS:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.1.0.1 -DSTAGE=<folder of the programs> \
;            -DOUTFILE=<setup program> packaging/windows/quorlin2.nsi
;
; It installs for the current user only, into %LOCALAPPDATA%\Programs\Quorlin2, without asking for
; administrator rights: the update program (update.exe) must be able to replace the programs
; there by itself. That folder is writable, so the program keeps its data in it too (the TBData
; folder, the settings file Quorlin2.ini, the tips text and the error log). An upgrade installs over
; the same folder and leaves those alone; the uninstaller removes them only when the user says so.

Unicode true
; A 64-bit setup program for 64-bit programs: it writes the registry and folders the programs read.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION
  !error "VERSION is missing: makensis -DVERSION=1.2.3.4"
!endif
!ifndef STAGE
  !error "STAGE is missing: the folder with Quorlin2.exe and everything shipped beside it"
!endif
!ifndef OUTFILE
  !define OUTFILE "Quorlin2-setup-${VERSION}.exe"
!endif

!define PRODUCT_NAME "Norvane 宝贝数据包助手"
!define PUBLISHER "Quorlin2"
; The programs' own AppUserModelID (kTaskbarAppId in src/base/environment.h): shortcuts that carry
; it share the running program's taskbar button.
!define APP_ID "Quorlin2.Quorlin2"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorlin2"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT_NAME "Norvane 宝贝数据包助手.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorlin2"
; An upgrade goes to the folder of the installed copy, where its data is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "Quorlin2"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "版权所有 (C) ${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

; quorlin2.ico (16 to 256 pixels, also the programs' icon) and welcome.bmp were made once from
; packaging/quorlin2.svg: ImageMagick here reads no SVG, so Qt's SVG image plugin drew each size
; and convert joined them. makensis reads them from the folder of this script.
!define MUI_ICON "quorlin2.ico"
!define MUI_UNICON "quorlin2.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "welcome.bmp"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "确定要退出 ${PRODUCT_NAME} 安装程序吗?"
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "欢迎安装 ${PRODUCT_NAME} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "本程序将把 ${PRODUCT_NAME} 安装到您的用户文件夹中，无需管理员权限。$\r$\n$\r$\n\
如果已经安装了旧版本，将在原位置升级：程序文件被替换，宝贝列表、设置等数据保持不变。$\r$\n$\r$\n\
安装前请先退出正在运行的 ${PRODUCT_NAME}。$\r$\n$\r$\n点击“下一步”继续。"
!insertmacro MUI_PAGE_WELCOME
; Quorlin2's licence, from the folder being installed (the zip's LICENSE.txt).
!define MUI_LICENSEPAGE_TEXT_TOP "本程序依据 Apache License 2.0 发布，随附的第三方库的许可见 THIRD-PARTY-NOTICES.txt。"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "程序和它的数据(宝贝列表、设置)都将保存在此文件夹中。该文件夹必须可写，在线升级才能替换程序文件。"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quorlin2.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; Program files are replaced by an upgrade and removed by the uninstaller; everything else in the
; folder is the user's. Qt's plugin folders hold nothing but program files.
!macro RemoveProgramFiles
  Delete "$INSTDIR\Quorlin2.exe"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\quorlin2-cli.exe"
  ; What the update program leaves: the replaced program and an unfinished download.
  Delete "$INSTDIR\Quorlin2.exe.old"
  Delete "$INSTDIR\Quorlin2.tmp~"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\icudt*.dat"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
!macroend

; A running program file cannot be replaced or removed. Opening it for writing fails exactly then,
; whichever of the programs runs and from wherever it was started. Silent runs do not wait: they
; end with an error.
!macro EnsureProgramsClosed un
Function ${un}EnsureProgramsClosed
  Push $0
  Push $1
  retry:
  ${ForEach} $1 1 3 + 1
    ${If} $1 = 1
      StrCpy $0 "$INSTDIR\Quorlin2.exe"
    ${ElseIf} $1 = 2
      StrCpy $0 "$INSTDIR\update.exe"
    ${Else}
      StrCpy $0 "$INSTDIR\quorlin2-cli.exe"
    ${EndIf}
    ${If} ${FileExists} $0
      ClearErrors
      FileOpen $0 $0 a
      ${If} ${Errors}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${PRODUCT_NAME} 正在运行。$\r$\n$\r$\n请先退出它(包括托盘图标、在线升级和命令行程序)，然后点击“重试”。" \
          /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Quit
      ${EndIf}
      FileClose $0
    ${EndIf}
  ${Next}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro EnsureProgramsClosed ""
!insertmacro EnsureProgramsClosed "un."

; Gives the shortcut the programs' AppUserModelID, through the shell's own COM objects (NSIS's
; System plugin): a shortcut without it would get a taskbar button apart from the running program.
; Stack: the shortcut's path.
Function SetShortcutAppId
  Exch $0 ; the shortcut
  Push $1 ; IShellLink
  Push $2 ; IPersistFile, then IPropertyStore
  Push $3 ; PROPERTYKEY
  Push $4 ; PROPVARIANT
  Push $5 ; the id's text
  Push $6 ; result
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
      ${IPersistFile::Load} $2 '("$0",${STGM_READWRITE}).r6'
      ${IUnknown::Release} $2 ""
      ${If} $6 = 0
        ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r2)'
        ${If} $2 P<> 0
          System::Call 'SHLWAPI::SHStrDupW(w "${APP_ID}",*p.r5)i.r6'
          System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
          System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,&i8 $5)p.r4'
          ${IPropertyStore::SetValue} $2 '($3,$4).r6'
          ${If} $6 = 0
            ${IPropertyStore::Commit} $2 '().r6'
          ${EndIf}
          System::Free $3
          System::Free $4
          System::Call 'OLE32::CoTaskMemFree(p r5)'
          ${IUnknown::Release} $2 ""
          ${If} $6 = 0
            ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
            ${If} $2 P<> 0
              ${IPersistFile::Save} $2 '("$0",1).r6'
              ${IUnknown::Release} $2 ""
            ${EndIf}
          ${EndIf}
          DetailPrint "AppUserModelID ${APP_ID}: $0 ($6)"
        ${EndIf}
      ${EndIf}
    ${EndIf}
    ${IUnknown::Release} $1 ""
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "程序文件(必需)" SectionProgram
  SectionIn RO
  Call EnsureProgramsClosed
  SetOutPath "$INSTDIR"
  ; An older version's plugins and libraries go first, so none of them is left beside the new ones;
  ; only where the older version is, never in a folder that holds something else.
  ${If} ${FileExists} "$INSTDIR\Quorlin2.exe"
    !insertmacro RemoveProgramFiles
  ${EndIf}
  File /r /x Quorlin2.ini "${STAGE}/*.*"
  ; The settings file carries the database password and the user's own entries: an upgrade keeps
  ; the installed one.
  SetOverwrite off
  File "${STAGE}/Quorlin2.ini"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\Quorlin2.exe" "" "$INSTDIR\Quorlin2.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT_NAME}"
  Push "$SMPROGRAMS\${SHORTCUT_NAME}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quorlin2.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size of what this section installs, in KiB, as Windows' list of programs expects it.
  SectionGetSize ${SectionProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "桌面快捷方式" SectionDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT_NAME}" "$INSTDIR\Quorlin2.exe" "" "$INSTDIR\Quorlin2.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT_NAME}"
  Push "$DESKTOP\${SHORTCUT_NAME}"
  Call SetShortcutAppId
SectionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.EnsureProgramsClosed
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$DESKTOP\${SHORTCUT_NAME}"
  !insertmacro RemoveProgramFiles
  Delete "$INSTDIR\${UNINSTALLER}"

  ; The data beside the programs: the TBData folder (the database and its key), the settings file,
  ; the tips text and the error log. Asked only when the program has made data; the answer is no
  ; unless the user says yes, and silent runs keep it.
  ${If} ${FileExists} "$INSTDIR\TBData\*.*"
  ${OrIf} ${FileExists} "$INSTDIR\Error.log"
  ${OrIf} ${FileExists} "$INSTDIR\QRLTips.txt"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "是否同时删除 ${PRODUCT_NAME} 的数据?$\r$\n$\r$\n\
数据包括宝贝列表、分组、设置和数据库密钥(文件夹 TBData、Quorlin2.ini 等)，位于:$\r$\n$INSTDIR$\r$\n$\r$\n\
选择“否”将保留这些数据，重新安装后可以继续使用。" \
      /SD IDNO IDYES remove_data
    DetailPrint "数据已保留: $INSTDIR"
    Goto data_done
  ${EndIf}
  remove_data:
  RMDir /r "$INSTDIR\TBData"
  Delete "$INSTDIR\Quorlin2.ini"
  Delete "$INSTDIR\QRLTips.txt"
  Delete "$INSTDIR\QRLTips.txt.part"
  Delete "$INSTDIR\Error.log"
  data_done:
  ; Not /r: whatever else the user keeps in the folder stays, and with it the folder.
  RMDir "$INSTDIR"
  ; Last, so that a script waiting for a silent uninstall knows it has ended when the entry is gone.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
