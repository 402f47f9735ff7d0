// The copy capture of a RAW job with collated copies: while the document
// runs, every byte of Unidrv's spool output is also appended to a capture
// file; at the end of the document the file is sent to the printer again
// for each further copy.
//
// The capture file lives in a folder of its own, created for the job in
// the temporary folder and private to the user, and both are deleted when
// the job ends, also when it ends early (at DisablePDEV at the latest).
//
// State in the per-device block: bCopyCaptureOn and szCapturePath (ANSI).
// A capture that is on with an empty path has failed (an append came up
// short): its file is already gone, nothing more is appended, and the end
// of the document skips the replay.
#pragma once

#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

// Creates the private folder and the capture file and switches the capture
// on.  FALSE, with the capture off and nothing left behind, when either
// cannot be made.
BOOL BStartCopyCapture(OEMPDEV* block);

// Appends the bytes of one spool write to the capture file while the
// capture runs.  A write that cannot be appended whole marks the capture
// failed and deletes its file.  TRUE when there was nothing to do or every
// byte went into the file.  Called by the callback object's WritePrinter
// after the spooler's write.
BOOL BAppendToCopyCapture(OEMPDEV* block, const void* pBuf, DWORD cbBuffer);

// Sends the captured job `copies` more times to the printer of the device
// object, in pieces of 4,096 bytes, then ends the capture (VEndCopyCapture).
// TRUE when no capture runs or every copy went out whole.  FALSE, with a
// trace line, when the capture had failed (nothing is sent) or a copy
// could not be sent whole: the file could not be opened or read, no piece
// buffer could be had, or the spooler took less than a piece; the replay
// stops there, so that the printer never gets part of a further copy after
// it.
BOOL BReplayCopyCapture(PDEVOBJ pdevobj, OEMPDEV* block, DWORD copies);

// Deletes the capture file and its folder, switches the capture off and
// clears the path.  Safe to call when no capture runs.
void VEndCopyCapture(OEMPDEV* block);
