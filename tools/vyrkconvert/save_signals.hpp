#ifndef VYRKCONVERT_SAVE_SIGNALS_HPP
#define VYRKCONVERT_SAVE_SIGNALS_HPP

namespace vyrkconvert {

/// From now on SIGINT, SIGTERM and SIGHUP first remove the temporary file of a save
/// in progress (the output file stays as it was), then end the converter as they would
/// have without a handler. A signal the converter was started with ignored (nohup)
/// stays ignored.
void remove_save_temporaries_on_signals();

} // namespace vyrkconvert

#endif
