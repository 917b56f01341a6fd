// Joined to the program's runtime in the page (inside its module, after the
// runtime's own code).
//
// To the program a file name or an argument is bytes; to the page it is
// characters. As in the Windows build, each byte stands for the character
// of the same number, U+0000 to U+00FF, both ways: the runtime would take
// them as UTF-8, which cannot carry every byte and mangles the rest. The
// page refuses names and options with other characters before a run.

function latin1FromMemory(ptr) {
  var text = '';
  if (!ptr) return text;
  for (var at = ptr; HEAPU8[at] !== 0; at++) text += String.fromCharCode(HEAPU8[at]);
  return text;
}

// Every name a system call of the program receives.
SYSCALLS.getStr = latin1FromMemory;

// The arguments that callMain hands to main().
allocateUTF8OnStack = function (text) {
  var ptr = stackAlloc(text.length + 1);
  for (var i = 0; i < text.length; i++) HEAPU8[ptr + i] = text.charCodeAt(i) & 0xff;
  HEAPU8[ptr + text.length] = 0;
  return ptr;
};

// The program itself is inside the page, as a data URL that the runtime
// decodes when it cannot fetch it; this keeps it from trying (the page's
// policy would refuse the request). A var is the module's own from its start.
var fetch;
