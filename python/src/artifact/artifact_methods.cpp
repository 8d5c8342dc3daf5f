// Saving and loading a network artifact, and the network's identity digest.
// The file work and the digests run without the interpreter lock; the
// rebuild of a loaded network and the object creation hold it.
#include "artifact/artifact_methods.h"

#include <optional>
#include <string>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/file_path.h"
#include "binding/methods.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/network_load.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

// All three run watched for Ctrl-C: an interrupted load or checksum returns
// nothing, and an interrupted save leaves the destination as it was unless
// the interrupt came after the rename (it then surfaces once the save has
// finished).
void save(const SharedNetwork& net, const FilePath& path) {
    run_save([&] { artifact::save_network(*net, path.native); });
}

nb::object load(const FilePath& path, const std::string& mmap, std::optional<bool> verify) {
    const artifact::MapPolicy policy = artifact::map_policy(mmap);
    artifact::LoadedNetwork loaded =
        run_cancellable([&] { return artifact::load_network(path.native, policy, verify); });
    network::TransportNetwork net = artifact::rebuilt(std::move(loaded));
    artifact::check_cached_sets(path.native, net);
    return nb::cast(NetworkObject(std::move(net)), nb::rv_policy::move);
}

std::string artifact_checksum(const SharedNetwork& net) {
    return run_cancellable([&] { return artifact::network_checksum(*net); });
}

constexpr const char* SAVE_DOC =
    "save($self, path)\n--\n\n"
    "Save the network to an artifact file at `path`, replacing any file there.\n\n"
    "The file is written beside the destination, forced to disk and renamed over it, so a reader never "
    "sees a partly written artifact. Load it again with TransportNetwork.load.";

constexpr const char* LOAD_DOC =
    "load(path, mmap=\"off\", verify=None)\n--\n\n"
    "Load a network saved with save.\n\n"
    "`mmap` is \"off\" (read the file into memory), \"auto\" (memory-map the street arrays when the file can be "
    "mapped, otherwise read it) or \"require\" (memory-map or fail). `verify` None checks the record section's "
    "checksum always and the street section's on an owned load; True checks both on every load; False checks "
    "only the record section's. Artifacts are trusted input: load only files you created.\n\n"
    "A memory-mapped network keeps reading its file: replace a mapped artifact by renaming a new file over it "
    "(as save does), never rewrite or truncate it in place. A call on a network whose mapped file changed in "
    "place raises ValueError and reads nothing.";

constexpr const char* CHECKSUM_DOC =
    "_artifact_checksum($self)\n--\n\n"
    "The network's identity: the SHA-256 of its artifact file while the network still matches the file it was "
    "loaded from, otherwise of the content a save would write.";

}  // namespace

void register_artifact_methods(NetworkClass& cls) {
    def_method<&save>(cls, SAVE_DOC);
    def_static<&load>(cls, LOAD_DOC);
    def_method<&artifact_checksum>(cls, CHECKSUM_DOC);
    cls.def_prop_ro(
        "mapped",
        [](NetworkObject& self) {
            const SharedNetwork net(self);
            return net->streets.has_value() && net->streets->is_mapped();
        },
        "Whether the walking street arrays are memory-mapped views of the loaded artifact.");
    cls.def_prop_ro(
        "_streets_bytes_read", [](NetworkObject& self) { return SharedNetwork(self)->streets_bytes_read; },
        "How many bytes of the street section the load read.");
}

}  // namespace tarnio::binding
