@ECHO OFF
REM A sysop's session on Windows, as a DOS batch file would have run it:
REM   1. load the driver (the larkline stand-in) and set it up with LL_Setup;
REM   2. list the session's uploads with XFERPICK;
REM   3. move each uploaded file into the new-files folder for review;
REM   4. write the download list FILELIST from FILELST.DWN with DWNLIST;
REM   5. unload the driver, if this file loaded it.
REM Each program's exit status is checked.
REM
REM   SESSION DSZLOG BBSDIR
REM
REM BBSDIR holds FILELST.DWN; the uploads move from BBSDIR\UPLOAD to BBSDIR\NEW, and
REM nothing else is moved. The programs are those beside this file, or on the PATH.
REM SAMPLE.BAT runs it on the sample data.
SETLOCAL
IF "%~2"=="" GOTO USAGE
IF EXIST "%~dp0XFERPICK.exe" SET "PATH=%~dp0;%PATH%"
REM BBSDIR as a full path without a closing backslash, however it was written.
FOR %%B IN ("%~f2.") DO SET "BBS=%%~fB"
SET "UPLOAD=%BBS%\UPLOAD"

REM A driver already resident is used and left as it is; one loaded here is unloaded.
SET STARTED=
larkline status >NUL 2>&1
IF NOT ERRORLEVEL 1 GOTO LOADED
larkline >NUL
IF ERRORLEVEL 1 GOTO NODRIVER
SET STARTED=1
:LOADED
REM LL_Setup ends with 1 when Lark!Line is not the active driver.
LL_Setup C L1=38400 S1=4096,4096
IF ERRORLEVEL 1 GOTO NOSETUP

REM cmd itself opens the log for XFERPICK, and runs nothing when it cannot.
IF NOT EXIST "%~1" GOTO NOLOG
XFERPICK -I <"%~1" >"%BBS%\UPLOAD.LST"
IF ERRORLEVEL 1 GOTO NOLIST

REM The names come from the log, which whoever uploads can fill, so each is taken as data (no
REM CALL, which would read it again as commands). Only a plain full path of a file right in
REM BBSDIR\UPLOAD is taken; any other (the BBS's own files, another folder or computer, "."
REM or ".." steps) is refused before anything is looked at, as IF EXIST would reach out to
REM the computer a \\host\share name names. No wildcard is passed on: a name is read up to
REM its first * or ?, and one that goes on past it is refused. An upload whose name NEW
REM holds already stays in UPLOAD, as MOVE in a batch file would replace the one in NEW.
IF NOT EXIST "%BBS%\NEW\" MKDIR "%BBS%\NEW"
FOR /F "usebackq tokens=1* delims=*?" %%F IN ("%BBS%\UPLOAD.LST") DO (
  SET PLAIN=
  IF /I "%%~dpF"=="%UPLOAD%\" IF /I "%%~fF"=="%%F" IF NOT "%%~nxF"=="" IF "x%%G"=="x" SET PLAIN=1
  IF NOT DEFINED PLAIN (
    ECHO skipped %%F%%G: not a file in %UPLOAD%
  ) ELSE IF EXIST "%BBS%\NEW\%%~nxF" (
    ECHO kept %%F in UPLOAD: NEW holds a %%~nxF already
  ) ELSE IF EXIST "%%F" (
    MOVE "%%F" "%BBS%\NEW\" >NUL
    IF ERRORLEVEL 1 (ECHO could not move %%F) ELSE ECHO received %%F: moved to NEW
  ) ELSE (
    ECHO missing %%F
  )
)

PUSHD "%BBS%"
DWNLIST >NUL
IF ERRORLEVEL 1 GOTO NODWNLIST
POPD
SET FILES=0
FOR /F "usebackq delims=" %%L IN ("%BBS%\FILELIST") DO SET /A FILES+=1
ECHO download list: %FILES% files

IF DEFINED STARTED larkline stop >NUL
GOTO END

:USAGE
ECHO usage: SESSION DSZLOG BBSDIR
EXIT /B 2
:NODRIVER
ECHO session: the driver did not load
EXIT /B 1
:NOSETUP
ECHO session: the driver could not be set up
IF DEFINED STARTED larkline stop >NUL
EXIT /B 1
:NOLOG
ECHO session: no transfer log %~1
IF DEFINED STARTED larkline stop >NUL
EXIT /B 1
:NOLIST
ECHO session: XFERPICK could not list the uploads
IF DEFINED STARTED larkline stop >NUL
EXIT /B 1
:NODWNLIST
POPD
ECHO session: DWNLIST could not write the download list
IF DEFINED STARTED larkline stop >NUL
EXIT /B 1
:END
