// Keeps a library target valid while its folder has no sources yet.
namespace marvolt::detail { int empty_translation_unit = 0; }
