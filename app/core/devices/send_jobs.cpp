/*
 * Sends a file to a reader, either built from the current article or handed in ready. The start
 * functions reset the send state on the user-interface thread, then a job transfers the file;
 * progress, results and failures reach the App as posted closures. A failed transfer comes back as
 * a TransferResult and goes through showSendResult, while an escaping exception goes through
 * failSendOnThrow. An article send also hands the library a record of each transfer that returned
 * a result, good or bad.
 */
#include "app/core/devices/send_jobs.h"

#include <exception>
#include <utility>

#include "app/core/app.h"
#include "app/core/article/export_job.h"
#include "app/core/article/image_job.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "core/helpers.h"
#include "core/work_cancel.h"
#include "net/explain_error.h"
#include "net/transfer.h"
#include "net/transport_registry.h"
#include "output/file_names.h"
#include "store/device_store.h"

namespace qb::app {

namespace {

// The state every send start shows until the first report arrives.
void resetSendProgress(App& app, const char* message) {
    app.lastVoduZiror.reset();
    // The fraction of -1 stands for unknown: sendPillText shows a percentage only from 0 up.
    app.sendProgress = TransferProgress{TransferPhase::connecting, -1.0, 0, 0, message};
}

// Covers a result that is not ok yet carries no error, so the failure display has something to
// show.
TransferError errorOf(const TransferResult& result) {
    if (result.error) return *result.error;
    return TransferError(static_cast<int>(TransferErrorKind::unknown), "The send failed.");
}

// Failed phase with the error; fraction, done and total stay as the last report left them.
void showSendFailure(App& app, const TransferError& error, TransportMethod method) {
    app.sendProgress.phase = TransferPhase::failed;
    app.sendProgress.message = error.message;
    app.lastVoduZiror = error;
    app.lastSendMethod = method;
    app.sendStatus.clear();
    app.sendDetail = sendFailureDetail(error, method);
}

}  // namespace

TransferResult sendWithProgress(const JobCtx& ctx, const DeviceProfile& device, const OutputFile& file) {
    ctx.log("Send " + file.fileName + " (" + formatBytes(file.data.size()) + ") to " + device.name + " via " +
            transportMethodName(device.method) + " at " + device.host + ":" + std::to_string(device.port));

    // The callback holds its own shared pointers to the control block and the channel, and each
    // report is copied into its closure because the user-interface thread applies it later. An
    // unknown fraction leaves the job's bar at its last value.
    const ProgressCallback progress = [ctl = ctx.ctl, shared = ctx.shared](const TransferProgress& p) {
        if (p.fraction >= 0.0) ctl->progress.exchange(static_cast<float>(p.fraction));
        shared->post([p](App& app) { app.sendProgress = p; });
    };
    TransferResult result = net::transportFor(static_cast<int>(device.method))
                                .send(device, file, progress, ctx.cancelFlag());

    if (result.ok) {
        ctx.log("Sent: " + result.remotePath + " (" + formatBytes(result.bytes) + ").");
        // Without an id there is no stored device to mark. The transfer has succeeded by this
        // point, so a failing store is only logged and the result stays ok.
        if (!device.id.empty()) {
            try {
                store::markDeviceConnected(device.id);
            } catch (const std::exception& e) {
                ctx.log(std::string("markConnected: ") + e.what());
            }
        }
    } else {
        const std::string text =
            result.error ? net::errorKindKey(result.error->kind) + ": " + result.error->message : "unknown error";
        ctx.log("Send failed: " + text);
    }
    return result;
}

TransferResult failedTransfer(TransferErrorKind kind, const std::string& message) {
    TransferResult result;
    result.ok = false;
    // Both times are the same moment, as no transfer took place.
    result.startedAt = result.finishedAt = nowIso8601();
    result.error = TransferError(static_cast<int>(kind), message);
    return result;
}

TransferResult cancelledTransfer() { return failedTransfer(TransferErrorKind::cancelled, "The transfer was cancelled."); }

void postSendResult(const JobCtx& ctx, const TransferResult& result, const std::string& fileName,
                    const std::string& deviceName, TransportMethod method) {
    ctx.post([result, fileName, deviceName, method](App& app) {
        showSendResult(app, result, fileName, deviceName, method);
    });
}

TransferRecord makeTransferRecord(const std::string& articleId, const DeviceProfile& device, const OutputFile& file,
                                  const TransferResult& result) {
    TransferRecord record;
    record.id = newUuid();
    record.articleId = articleId;
    record.deviceId = device.id;
    record.deviceName = device.name;
    record.method = device.method;
    record.format = file.format;
    record.fileName = file.fileName;
    // A failed attempt records the size of the built file, not the bytes that got across: a
    // 500-byte file that stopped at 200 is recorded with 500.
    record.bytes = result.ok ? result.bytes : file.data.size();
    record.ok = result.ok;
    record.error = result.error ? result.error->message : std::string();
    record.at = nowIso8601();
    return record;
}

std::string sendFailureDetail(const TransferError& error, TransportMethod method) {
    const net::FailureHints explained = net::explainTransferError(error, method);
    std::string text = explained.title;
    const std::string message = net::unexplainedMessage(error, explained);
    if (!message.empty()) text += "\n" + message;
    for (const auto& line : explained.detail) text += "\n- " + line;
    if (!explained.hints.empty()) {
        text += "\nWhat you can do:";
        for (const auto& hint : explained.hints) text += "\n- " + hint;
    }
    return text;
}

void showSendResult(App& app, const TransferResult& result, const std::string& fileName, const std::string& deviceName,
                    TransportMethod method) {
    if (result.ok) {
        app.sendProgress.phase = TransferPhase::complete;
        app.sendProgress.fraction = 1.0;
        app.sendProgress.message = "Saved as " + result.remotePath;
        app.lastVoduZiror.reset();
        app.sendDetail.clear();
        const std::string size = formatBytes(result.bytes);
        app.sendStatus = "Sent " + fileName + " (" + size + ").";
        // sendWithProgress marks a stored device as connected in the store, on the job's thread,
        // so the App's own list is loaded again here.
        app.loadDevices();
        app.toast(0, "sent " + fileName + " to " + deviceName + " (" + size + ")");
        if (app.libraryOpen) jobRefreshLibrary(app);
        return;
    }
    const TransferError error = errorOf(result);
    showSendFailure(app, error, method);
    const net::FailureHints explained = net::explainTransferError(error, method);
    app.log("Send failed: " + explained.title);
    for (const auto& line : explained.detail) app.log("  reason: " + line);
    for (const auto& hint : explained.hints) app.log("  try: " + hint);
    // The toast takes the first detail and falls back to the error's message when the explanation
    // has none.
    app.toast(2, "send failed: " + (explained.detail.empty() ? error.message : explained.detail.front()));
    // A failed article send is recorded as well, so an open library is refreshed on this path too.
    if (app.libraryOpen) jobRefreshLibrary(app);
}

void failSendOnThrow(const JobCtx& ctx, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        const TransferError error(static_cast<int>(TransferErrorKind::unknown), e.what());
        // Posted before the rethrow, so the send state is queued ahead of the closure that
        // runJobBody posts for the same exception. Without it the pill would stay on its last
        // running phase.
        ctx.post([error](App& app) { showSendFailure(app, error, TransportMethod::crosspointHttp); });
        throw;
    }
}

// A refusal only sets sendStatus and returns before the progress is reset; runSendShortcut relies
// on that text. The article check also has to come before the export is taken and dereferenced.
void jobSend(App& app) {
    const std::optional<DeviceProfile> device = app.currentDevice();
    if (!device) {
        app.sendStatus = "Add or choose a device first.";
        return;
    }
    if (!app.article) {
        app.sendStatus = "Load an article first.";
        return;
    }
    ArticleExport what = *takeArticleExport(app);

    resetSendProgress(app, "Building file");
    app.startJob(JobKind::Send, "Send to " + device->name, [c = std::move(what), device = *device](JobCtx& ctx) mutable {
        failSendOnThrow(ctx, [&] {
            if (c.fetchFirst) c.notFetched = fetchMissingImages(ctx, c.article, c.images);
            OutputFile file;
            // Worked out before the build, so that a cancelled build can still report the name.
            const std::string fileName = output::expandFilenameTemplate(c.article, c.format, c.filename);
            try {
                file = exportFile(ctx, c);
            } catch (const WorkCancelled&) {
                // No file was built: nothing goes to the device or the library.
                if (c.fetchFirst) keepImagesOnCancel(ctx, c.article, c.images);
                return postSendResult(ctx, cancelledTransfer(), fileName, device.name, device.method);
            }
            if (c.options.includeImages) logLeftOutImages(ctx, c.article, c.notFetched, file);
            // Runs before the transfer, so the fetched images are dealt with whether or not the
            // send succeeds.
            if (c.fetchFirst) keepFetchedImages(ctx, c.article, c.images, c.notFetched, file);
            file.fileName = fileName;
            const TransferResult result = sendWithProgress(ctx, device, file);
            // Made for failures as well. A build that was cancelled has returned above and leaves
            // no record.
            const TransferRecord record = makeTransferRecord(c.article.id, device, file, result);
            saveToLibrary(ctx, c.article, file, c.cacheImages ? &c.images : nullptr, record);
            postSendResult(ctx, result, file.fileName, device.name, device.method);
        });
    });
}

void jobSendFileTo(App& app, const DeviceProfile& device, OutputFile file) {
    resetSendProgress(app, "Connecting");
    // The name has to be read before file is moved into the job's closure.
    const std::string name = "Send " + file.fileName;
    app.startJob(JobKind::Send, name, [device, file = std::move(file)](JobCtx& ctx) {
        failSendOnThrow(ctx, [&] {
            const TransferResult result = sendWithProgress(ctx, device, file);
            postSendResult(ctx, result, file.fileName, device.name, device.method);
        });
    });
}

void runSendShortcut(App& app) {
    if (app.isJobRunning(JobKind::Send)) return;
    jobSend(app);
    // Starting a send does not clear sendStatus, so an earlier "Sent ..." text may still be there;
    // the second running check keeps it from being toasted as a refusal.
    if (!app.sendStatus.empty() && !app.isJobRunning(JobKind::Send)) app.toast(1, app.sendStatus);
}

}  // namespace qb::app
