// placeholder, replaced by the text utilities
namespace quorlin {}
