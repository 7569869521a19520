// The files assimp may read for one model: the model itself and regular files inside its folder.
//
// A model names other files (glTF buffers and images, an OBJ's mtllib, Collada's images), and a
// crafted one can name any file the user can read, or a device or FIFO that never ends. Every
// name assimp asks for is resolved as the system would resolve it (against the current folder,
// through every symbolic link) and opened only when it lands on a regular file inside the
// model's folder. Anything else is refused, and the first refusal is kept so that the import can
// fail naming it: a model that needs a file it may not have is not imported without it.
#pragma once

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <string>

class ConfinedIOSystem : public Assimp::IOSystem {
 public:
  // Serves the model at modelPath, as given to assimp, and the files inside its folder.
  explicit ConfinedIOSystem(const std::string& modelPath);

  bool Exists(const char* file) const override;
  char getOsSeparator() const override { return '/'; }
  // Reading only: any other mode, and any file refused, answers none.
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;
  // Reading a model never changes the file system.
  bool CreateDirectory(const std::string&) override { return false; }
  bool ChangeDirectory(const std::string&) override { return false; }
  bool DeleteFile(const std::string&) override { return false; }

  // Why the first refused reference was refused, as "refers to "NAME", outside the model's
  // folder"; "" when nothing was refused. A name that resolves to nothing is missing, not
  // refused: assimp says so in its own words.
  const std::string& Refusal() const { return refusal; }

 private:
  enum class Verdict { kAllowed, kMissing, kRefused };
  // Resolves file into resolved and judges it; a refusal is kept.
  Verdict Judge(const char* file, std::string& resolved) const;
  // The name as the file wrote it: the model's folder prefix assimp put in front taken off.
  std::string AsWritten(const std::string& file) const;

  std::string modelFolder;  // as given, with its trailing '/', or "" for the current folder
  std::string realModel;    // the model's resolved path
  std::string realFolder;   // the resolved folder the model lies in, with a trailing '/'
  mutable std::string refusal;
};
