#pragma once
#include <functional>
#include <map>
#include <string>

#include "app/core/jobs.h"
#include "core/device.h"
#include "core/settings.h"

namespace qb::app {

class App;

// Job thread: one transfer with its log lines, live progress to the App and the job's
// progress bar, the job's cancel flag, and the connection mark of a stored device after a
// success. The transport's result comes back unchanged.
TransferResult sendWithProgress(const JobCtx& ctx, const DeviceProfile& device, const OutputFile& file);

// A send that failed before reaching the device, at the time now; cancelledTransfer is the one
// the job's cancel stopped.
TransferResult failedTransfer(TransferErrorKind kind, const std::string& message);
TransferResult cancelledTransfer();

// Job thread: posts the closure that shows the result (showSendResult).
void postSendResult(const JobCtx& ctx, const TransferResult& result, const std::string& fileName,
                    const std::string& deviceName, TransportMethod method = TransportMethod::crosspointHttp);

// The library's record of one attempt; a new id and the time now.
TransferRecord makeTransferRecord(const std::string& articleId, const DeviceProfile& device, const OutputFile& file,
                                  const TransferResult& result);

// User-interface thread: the send state, log lines and toast of a result, and a refresh of
// an open library.
// The method is the one the send used: a failure is explained for it.
void showSendResult(App& app, const TransferResult& result, const std::string& fileName, const std::string& deviceName,
                    TransportMethod method = TransportMethod::crosspointHttp);

// The failure explanation the send box shows: title, the error's message where the details do
// not carry it, details and, when there are any, "What you can do:" with the hints that fit the
// method.
std::string sendFailureDetail(const TransferError& error, TransportMethod method = TransportMethod::crosspointHttp);

// Job thread: runs body; an exception that escapes it first ends the send state as failed
// with its text, then goes on to the job's failure path.
void failSendOnThrow(const JobCtx& ctx, const std::function<void()>& body);

// User-interface thread. jobSend renders the current article in the export format and sends
// it to the current device, storing the attempt in the library; jobSendFileTo sends a built
// file and stores nothing.
void jobSend(App& app);
void jobSendFileTo(App& app, const DeviceProfile& device, OutputFile file);

// The send shortcut: jobSend unless a send runs; a refusal is repeated as a warning toast.
void runSendShortcut(App& app);

}  // namespace qb::app
