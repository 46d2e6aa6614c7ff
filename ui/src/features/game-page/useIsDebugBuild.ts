import { useEffect, useState } from "react";
import { invoke } from "../../bridge";

// Whether the native side is a debug build; false until it answers, and when
// it cannot.
export function useIsDebugBuild(): boolean {
  const [isDebugBuild, setIsDebugBuild] = useState(false);
  useEffect(() => {
    invoke("is_debug_build")
      .then((debug) => setIsDebugBuild(debug === true))
      .catch(() => setIsDebugBuild(false));
  }, []);
  return isDebugBuild;
}
