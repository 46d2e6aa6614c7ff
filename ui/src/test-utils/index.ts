export { deferred, mockBridge, type MockAnswer, type MockBridge } from "./mockBridge";
export { renderWithProviders } from "./renderWithProviders";
export { pressTwiceAtOnce } from "./pressTwiceAtOnce";
export { pageAnswers } from "./pageAnswers";
export { foc, gameInfo, gh3, grid, wfc } from "./testGames";
export { renderPage } from "./renderPage";
